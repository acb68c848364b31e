# Compiles each target's sources in batches, each batch one unit: the headers every file includes
# (Qt, the standard library, the store) are read and their inline code made once a batch instead of
# once a file. A batch names its files by paths relative to itself, so two clones of the project
# write the same batches and a second clone's compiles come from the cache (CMake's own unity build
# writes absolute paths). File-local names must therefore be unique within a target.
#
#   archivist_unity_build_directory()   every library and program made in the calling directory
#
# ARCHIVIST_UNITY_BUILD (ON) turns it on, ARCHIVIST_UNITY_BATCH_SIZE (16) bounds a batch. A source
# with SKIP_UNITY_BUILD_INCLUSION set compiles on its own.

option(ARCHIVIST_UNITY_BUILD "Compile each target's sources in batches of one unit each" ON)
set(ARCHIVIST_UNITY_BATCH_SIZE 16 CACHE STRING "The most source files in one batch")

function(archivist_unity_build target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    get_source_file_property(skip "${path}" SKIP_UNITY_BUILD_INCLUSION)
    # Only the project's own files: generated ones (resources) stay as they are.
    string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" in_project)
    if(skip OR NOT in_project EQUAL 0)
      continue()
    endif()
    list(APPEND files "${path}")
  endforeach()
  list(LENGTH files count)
  if(count LESS 2)
    return()
  endif()
  # Batches of even size, as many as the bound asks for.
  math(EXPR batches "(${count} + ${ARCHIVIST_UNITY_BATCH_SIZE} - 1) / ${ARCHIVIST_UNITY_BATCH_SIZE}")
  set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches")
  set(index 0)
  foreach(batch RANGE 1 ${batches})
    math(EXPR end "(${count} * ${batch}) / ${batches}")
    set(content "/* Made by cmake/UnityBuild.cmake. */\n")
    while(index LESS end)
      list(GET files ${index} path)
      file(RELATIVE_PATH relative "${batch_dir}" "${path}")
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR index "${index} + 1")
    endwhile()
    set(batch_file "${batch_dir}/batch_${batch}.cpp")
    # Written only when it changes, so configuring again rebuilds nothing.
    file(CONFIGURE OUTPUT "${batch_file}" CONTENT "${content}" @ONLY)
    target_sources(${target} PRIVATE "${batch_file}")
    # GCC takes an included .cpp for a header and warns of every class there that holds a type
    # of the file's anonymous namespace, which in a .cpp of its own is no fault.
    set_source_files_properties("${batch_file}" PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endforeach()
  set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

function(archivist_unity_build_directory)
  if(NOT ARCHIVIST_UNITY_BUILD)
    return()
  endif()
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      archivist_unity_build(${target})
    endif()
  endforeach()
endfunction()
