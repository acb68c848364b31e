# Reads a folder declaration (src/Layers.cmake) in the build and in script mode (-P).
# archivist_read_layers(<file>) sets, in the caller's scope:
#   ARCHIVIST_FOLDERS            the folders in declaration order (each after what it uses)
#   ARCHIVIST_USES_<folder>      what the folder names
#   ARCHIVIST_REACH_<folder>     what it may use: what it names and all they may use
#   ARCHIVIST_WIDGETS_<folder>   TRUE when it may use Qt Widgets
#   ARCHIVIST_TOP_FOLDERS        the folders no other folder uses
# A declaration that names an unknown or later folder, or a headless folder that uses a widget
# folder, stops the configuration.

function(archivist_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WIDGETS" "" "USES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "Layers: ${folder} declares unknown words: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(folder IN_LIST ARCHIVIST_FOLDERS)
    message(FATAL_ERROR "Layers: ${folder} is declared twice")
  endif()
  set(reach "")
  foreach(used IN LISTS arg_USES)
    if(NOT used IN_LIST ARCHIVIST_FOLDERS)
      message(FATAL_ERROR "Layers: ${folder} uses ${used}, which is not declared above it")
    endif()
    if(ARCHIVIST_WIDGETS_${used} AND NOT arg_WIDGETS)
      message(FATAL_ERROR "Layers: ${folder} has no widgets but uses the widget folder ${used}")
    endif()
    list(APPEND reach ${used} ${ARCHIVIST_REACH_${used}})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(ARCHIVIST_FOLDERS ${ARCHIVIST_FOLDERS} ${folder} PARENT_SCOPE)
  set(ARCHIVIST_USES_${folder} ${arg_USES} PARENT_SCOPE)
  set(ARCHIVIST_REACH_${folder} ${reach} PARENT_SCOPE)
  set(ARCHIVIST_WIDGETS_${folder} ${arg_WIDGETS} PARENT_SCOPE)
endfunction()

macro(archivist_read_layers file)
  set(ARCHIVIST_FOLDERS "")
  include(${file})
  set(ARCHIVIST_TOP_FOLDERS ${ARCHIVIST_FOLDERS})
  foreach(archivist_folder_ IN LISTS ARCHIVIST_FOLDERS)
    list(REMOVE_ITEM ARCHIVIST_TOP_FOLDERS ${ARCHIVIST_USES_${archivist_folder_}})
  endforeach()
  unset(archivist_folder_)
endmacro()
