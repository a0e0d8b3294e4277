# Warning flags of every target of ours.
function(iw_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local -Wno-unused-parameter)
  if(ISOWEAVER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
