# Build helpers shared by every folder.

# dialora_add_folder(DIR): adds DIR when it has a CMakeLists.txt and is not in DIALORA_SKIP_DIRS.
function(dialora_add_folder dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(rel IN_LIST DIALORA_SKIP_DIRS)
    message(STATUS "Leaving out ${rel}")
    return()
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# dialora_add_subfolders(): adds every direct subfolder that has a CMakeLists.txt, so each piece
# owns its own build file and a new piece needs no edit elsewhere.
function(dialora_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child})
      dialora_add_folder(${child})
    endif()
  endforeach()
endfunction()

# dialora_test(NAME SOURCES... [LIBS libs...]): one GoogleTest program registered with CTest.
function(dialora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# dialora_add_resources(TARGET MODULE_FUNCTION RESOURCES id file [id file ...]):
# a static library whose function MODULE_FUNCTION() returns the ResourceModule holding each file's
# exact bytes under its numeric id (see config/resources/custom_resource.h). The files are read at
# build time; editing one rebuilds the table.
function(dialora_add_resources target)
  cmake_parse_arguments(R "" "MODULE_FUNCTION" "RESOURCES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp)
  set(args)
  set(deps)
  list(LENGTH R_RESOURCES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET R_RESOURCES ${i} id)
    list(GET R_RESOURCES ${j} file)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND args ${id} ${file})
    list(APPEND deps ${file})
  endforeach()
  string(REPLACE ";" "|" items "${args}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNC=${R_MODULE_FUNCTION} -DITEMS=${items}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${deps} ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding resources for ${target}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC dialora_resources)
endfunction()
