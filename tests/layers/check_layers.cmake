cmake_minimum_required(VERSION 3.25)

# Keeps the layers of the source tree: every #include "..." of a source file
# may name only its own folder or a folder of a layer below it.
#
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
#
# Prints one line per include that breaks the table and fails; prints the
# number of files and includes read otherwise. An include without a folder
# ("resource.h") names a file of the including file's own folder.

# The layers, bottom up: each folder with the folders it may include besides
# itself. "abi" is the binary interface isoweaver.h at the top of the tree.
set(allowed_abi      "")
set(allowed_platform "abi")
set(allowed_surface  "abi;platform")
set(allowed_cubes    "abi;platform;surface")
set(allowed_marching "abi;platform;surface")
set(allowed_run      "abi;platform;surface;cubes;marching")
set(allowed_analysis "abi;platform;surface;run")
set(allowed_dialog   "abi;platform;surface;run;analysis")
set(allowed_module   "abi;platform;surface;run;analysis;dialog")
set(allowed_tools    "abi;platform;surface;cubes;marching;run;analysis;dialog;module")
set(layers abi platform surface cubes marching run analysis dialog module tools)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: give -DSOURCE_DIR=<tree>")
endif()

# The folder an include names, or the including file's own.
function(include_folder include own out)
  if(include STREQUAL "isoweaver.h")
    set(${out} abi PARENT_SCOPE)
  elseif(include MATCHES "^([^/]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} ${own} PARENT_SCOPE)
  endif()
endfunction()

set(broken 0)
set(files 0)
set(includes 0)
foreach(layer IN LISTS layers)
  if(layer STREQUAL "abi")
    set(sources "")
    if(EXISTS ${SOURCE_DIR}/isoweaver.h)
      set(sources isoweaver.h)
    endif()
  else()
    file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
      ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.c ${SOURCE_DIR}/${layer}/*.cpp
      ${SOURCE_DIR}/${layer}/*.rc)
  endif()
  foreach(source IN LISTS sources)
    math(EXPR files "${files} + 1")
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" include "${line}")
      math(EXPR includes "${includes} + 1")
      include_folder("${include}" ${layer} folder)
      if(folder STREQUAL layer OR folder IN_LIST allowed_${layer})
        continue()
      endif()
      if(folder IN_LIST layers)
        message("${source}: #include \"${include}\": ${layer}/ may not use ${folder}/")
      else()
        message("${source}: #include \"${include}\": ${folder}/ is no layer of the tree")
      endif()
      math(EXPR broken "${broken} + 1")
    endforeach()
  endforeach()
endforeach()

if(broken GREATER 0)
  message(FATAL_ERROR "check_layers: ${broken} include(s) break the layers")
endif()
message("check_layers: ${files} files, ${includes} includes, all within the layers")
