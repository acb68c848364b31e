cmake_minimum_required(VERSION 3.25)
# Fails when a source file includes a header of a folder its own folder may not use, or when a
# folder not declared WIDGETS includes a Qt Widgets header.
#   SOURCE_DIR       the folder that holds one subfolder per declared folder
#   LAYERS_FILE      the declaration (default: Layers.cmake in SOURCE_DIR)
#   WIDGET_HEADERS   the Qt Widgets include folder, to know its header names (optional)
# A folder of SOURCE_DIR that is not declared (app) is not checked, and no declared folder may
# include from it.
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
if(NOT LAYERS_FILE)
  set(LAYERS_FILE ${SOURCE_DIR}/Layers.cmake)
endif()
archivist_read_layers(${LAYERS_FILE})
# Views make icons and pixmaps; data objects answer image names or paths (QImage may scale).
set(view_only_headers QIcon QPixmap QtGui/QIcon QtGui/QPixmap)

set(widget_names "")
if(WIDGET_HEADERS AND IS_DIRECTORY "${WIDGET_HEADERS}")
  file(GLOB widget_names RELATIVE "${WIDGET_HEADERS}" "${WIDGET_HEADERS}/Q*")
endif()

set(problems "")
foreach(folder IN LISTS ARCHIVIST_FOLDERS)
  set(may_use ${folder} ${ARCHIVIST_REACH_${folder}})
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header "${line}")
      if(header MATCHES "^(\\.\\./)?([A-Za-z_]+)/")
        set(used ${CMAKE_MATCH_2})
        if(NOT used IN_LIST may_use
           AND (used IN_LIST ARCHIVIST_FOLDERS OR IS_DIRECTORY "${SOURCE_DIR}/${used}"))
          list(APPEND problems "${shown} (folder ${folder}) includes ${header}, and ${folder} may not use ${used}")
        endif()
      endif()
      if(NOT ARCHIVIST_WIDGETS_${folder})
        if(header MATCHES "^QtWidgets/" OR header IN_LIST view_only_headers
           OR header IN_LIST widget_names)
          list(APPEND problems "${shown} (folder ${folder}) includes the view header ${header}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Layer check failed:\n  ${text}")
endif()
