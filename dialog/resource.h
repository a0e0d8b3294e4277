// Resource ids of Isoweaver.dll: dialog templates, menu, icon and control ids.
// Shared by the resource script (dialog/isoweaver.rc, read by windres) and the
// dialog code, so it holds nothing but #define lines.
#ifndef ISOWEAVER_DIALOG_RESOURCE_H_
#define ISOWEAVER_DIALOG_RESOURCE_H_

// Dialog templates.
#define IDD_MAIN_DIALOG 102   // "Implicit surface isoweaver"
#define IDD_ABOUT_DIALOG 128  // "About Implicit surface isoweaver"
#define IDD_INFO_DIALOG 131   // "Info"

// Group icon and menu.
#define IDI_ISOWEAVER 129
#define IDR_MAIN_MENU 130

// Menu commands of menu 130.
#define ID_FILE_SAVE_TRIANGLES 32771
#define ID_FILE_SAVE_REPORT 32772
#define ID_FILE_EXIT 32773
#define ID_ACTIONS_START 32774
#define ID_HELP_ABOUT 32775
#define ID_FILE_SAVE_HISTOGRAM 32776

// Controls of the main dialog (template 102).
#define IDC_PARAMETERS_GROUP 1000
#define IDC_CUBE_COUNT_LABEL 1001
#define IDC_BOUNDS_LABEL 1002
#define IDC_REPORT_GROUP 1004
#define IDC_TRIANGLES_LABEL 1005
#define IDC_VERTICES_LABEL 1006
#define IDC_TIME_LABEL 1007
#define IDC_TRIANGLE_COUNT 1008  // report: number of triangles
#define IDC_VERTEX_COUNT 1009    // report: number of vertices
#define IDC_RUN_TIME 1010        // report: run time in ms
#define IDC_STATUS 1011          // status line ("Done.")
#define IDC_THREADS_LABEL 1012
#define IDC_X_LABEL 1013
#define IDC_Y_LABEL 1014
#define IDC_Z_LABEL 1015
#define IDC_METHOD_GROUP 1021
#define IDC_AREA_GROUP 1022
#define IDC_CUBE_COUNT 1030  // edit m_cubeCount
#define IDC_BOUNDS 1031      // edit m_bounds
#define IDC_THREADS 1032     // edit m_threadCount
#define IDC_X_MIN 1033
#define IDC_X_MAX 1034
#define IDC_Y_MIN 1035
#define IDC_Y_MAX 1036
#define IDC_Z_MIN 1037
#define IDC_Z_MAX 1038
#define IDC_METHOD_RANDOM 1040      // radio, method 0, starts the group
#define IDC_METHOD_NUMERIC 1041     // radio, method 1
#define IDC_METHOD_EXHAUSTIVE 1042  // radio, method 2
#define IDC_METHOD_MARCHING 1043    // radio, method 3
#define IDC_START 1050
#define IDC_OK 1051
#define IDC_PROGRESS 1052     // progress bar m_progress
#define IDC_REPORT_LIST 1053  // list box m_reportList
#define IDC_CANCEL 1065
#define IDC_STOP 1067
#define IDC_AREA_GROW 1076    // "+": doubles the area
#define IDC_AREA_SHRINK 1078  // "-": halves the area
#define IDC_RUN_WITH_DIALOG 1089
#define IDC_QUALITY_GROUP 1090
#define IDC_CREATE_HISTOGRAM 1093
#define IDC_ANGLE_DIVISIONS 1094  // edit m_angleDivisions
#define IDC_ANGLE_DIVISIONS_LABEL 1095
#define IDC_TRACE_QUALITY 1096

// Controls of the About window (template 128); its OK button has id 1.
#define IDC_ABOUT_TEXT 1084
#define IDC_ABOUT_OK 1

// Labels without an id of their own (the Info window's text).
#define IDC_NO_ID (-1)

#endif  // ISOWEAVER_DIALOG_RESOURCE_H_
