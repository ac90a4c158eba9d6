find_package(PkgConfig REQUIRED)

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# The build tree is laid out as an installation is: bin/ for both executables, lib/kanvel for the
# libraries the application loads, share/kanvel for its resources and share/doc/kanvel for the
# documentation. The application finds everything beside its own folder either way and names no path
# of the build.
set(KANVEL_LIBRARY_FOLDER ${CMAKE_BINARY_DIR}/lib/kanvel)
set(KANVEL_RESOURCE_FOLDER ${CMAKE_BINARY_DIR}/share/kanvel)
file(MAKE_DIRECTORY ${KANVEL_LIBRARY_FOLDER} ${CMAKE_BINARY_DIR}/share/doc)
# What the build generates (the renderer's page, the landmark bundles) goes into this folder and
# nowhere in the checkout, so that two build folders of one checkout never share an output and a
# read-only checkout builds. The checked-in resources are links to the checkout's folders, made again
# at every configuration; the generated folders are left out even when an older build left copies of
# them in the checkout. A build folder made before this was one link to the whole resources folder.
set(KANVEL_GENERATED_RESOURCES WebVRM MediaPipe)
if(IS_SYMLINK ${KANVEL_RESOURCE_FOLDER})
  file(REMOVE ${KANVEL_RESOURCE_FOLDER})
endif()
file(MAKE_DIRECTORY ${KANVEL_RESOURCE_FOLDER})
file(GLOB kanvel_resource_links LIST_DIRECTORIES true ${KANVEL_RESOURCE_FOLDER}/*)
foreach(link IN LISTS kanvel_resource_links)
  if(IS_SYMLINK ${link})
    file(REMOVE ${link})
  endif()
endforeach()
file(GLOB kanvel_checked_in_resources LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
foreach(entry IN LISTS kanvel_checked_in_resources)
  get_filename_component(entry_name ${entry} NAME)
  if(NOT entry_name IN_LIST KANVEL_GENERATED_RESOURCES)
    file(CREATE_LINK ${entry} ${KANVEL_RESOURCE_FOLDER}/${entry_name} SYMBOLIC)
  endif()
endforeach()
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/docs ${CMAKE_BINARY_DIR}/share/doc/kanvel SYMBOLIC)
set(KANVEL_TEST_HOME_ROOT ${CMAKE_BINARY_DIR}/test-home)
set(KANVEL_WITH_RUNTIME_DIR ${CMAKE_SOURCE_DIR}/tests/support/with-runtime-dir)

# Adds every immediate sub-folder of `area` (and of its sub-folders, one level deeper) that holds a CMakeLists.txt.
function(kanvel_add_subdirectories area)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${area}/CMakeLists.txt)
    add_subdirectory(${area})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${area}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child})
      if(EXISTS ${child}/CMakeLists.txt)
        add_subdirectory(${child})
      else()
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${child})
        kanvel_add_subdirectories(${rel})
      endif()
    endif()
  endforeach()
endfunction()

# A library of one subsystem or platform layer. Includes name the folder from the source root for
# platform layers and packages ("platform/defaults/DefaultsDomain.h") and from src/ for subsystems
# ("settings/AppPreferences.h", "tracking/records/TrackingSnapshot.h").
#
# Each library sees only its own headers and those of the libraries it links publicly (or, in its own
# sources, privately): its include root is a folder in the build tree holding links to the headers of
# its own source folder alone, so an include of a library it does not link fails to compile.
function(kanvel_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  kanvel_include_root(${name} PUBLIC)
  target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# Gives `target` the headers of the current source folder (not of its sub-folders, which are
# libraries of their own) under the include path they are written with.
function(kanvel_include_root target scope)
  file(RELATIVE_PATH from_src ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  if(from_src MATCHES "^\\.\\.")
    file(RELATIVE_PATH include_path ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    set(include_path ${from_src})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${include_path})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(file_name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${include_path}/${file_name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# A GoogleTest executable registered with CTest. Every test runs with its own HOME and XDG folders
# under the build tree, so no test reads or writes the user's real settings, and with its runtime
# folder (XDG_RUNTIME_DIR, where sockets live) in a short private folder under /tmp, so that socket
# paths fit however deep the build tree lies.
#   XVFB     runs it under xvfb-run (GTK and WebKit tests)
#   KEYRING  runs it under dbus-run-session with an unlocked throwaway gnome-keyring
function(kanvel_test name)
  cmake_parse_arguments(T "XVFB;KEYRING" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kanvel_build_tree_folders GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set(command $<TARGET_FILE:${name}>)
  if(T_KEYRING)
    set(command ${CMAKE_SOURCE_DIR}/scripts/with-keyring ${command})
  endif()
  if(T_XVFB)
    set(command ${CMAKE_SOURCE_DIR}/tests/support/with-display ${command})
  endif()
  add_test(NAME ${name} COMMAND ${KANVEL_WITH_RUNTIME_DIR} ${command})
  set(home ${KANVEL_TEST_HOME_ROOT}/${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;KANVEL_RESOURCES_DIR=${KANVEL_RESOURCE_FOLDER};KANVEL_TEST_DATA_DIR=${CMAKE_SOURCE_DIR}/tests/data;ORT_DISABLE_TELEMETRY=1;KANVEL_LOG=info;${T_ENV}")
  file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache)
endfunction()

# Runs the tests of program `name` that `filter` selects the way a developer runs them by hand:
# without KANVEL_RESOURCES_DIR they find the build tree's resources, and with it naming a folder
# that does not exist they fail (never crash) with a message naming what is missing.
function(kanvel_resource_checks name filter)
  set(missing /nonexistent/kanvel-resources)
  add_test(NAME ${name}_without_resources_variable
    COMMAND ${KANVEL_WITH_RUNTIME_DIR} ${CMAKE_COMMAND} -E env --unset=KANVEL_RESOURCES_DIR $<TARGET_FILE:${name}>
            --gtest_filter=${filter})
  add_test(NAME ${name}_with_missing_resources
    COMMAND ${KANVEL_WITH_RUNTIME_DIR} ${CMAKE_SOURCE_DIR}/tests/support/expect-named-failure ${missing}/strings
            ${CMAKE_COMMAND} -E env KANVEL_RESOURCES_DIR=${missing} $<TARGET_FILE:${name}> --gtest_filter=${filter})
  set(home ${KANVEL_TEST_HOME_ROOT}/${name})
  set_tests_properties(${name}_without_resources_variable ${name}_with_missing_resources PROPERTIES TIMEOUT 60
    ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache")
endfunction()

function(kanvel_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} kanvel_build_tree_folders benchmark::benchmark benchmark::benchmark_main)
endfunction()

# A fuzz target: `SOURCES` define LLVMFuzzerTestOneInput; the shared driver replays the seed corpus
# in `CORPUS` (a folder under tests/) and mutates it for `SECONDS` (default 10) under CTest. Run the
# executable with a single input file to reproduce a crash it saved.
function(kanvel_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;SECONDS;DICT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/FuzzDriver.cpp)
  target_link_libraries(${name} PRIVATE ${F_LIBS} kanvel_build_tree_folders)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(NOT F_SECONDS)
    set(F_SECONDS 10)
  endif()
  set(arguments --seconds=${F_SECONDS})
  if(F_DICT)
    list(APPEND arguments --dict=${CMAKE_SOURCE_DIR}/${F_DICT})
  endif()
  if(F_CORPUS)
    list(APPEND arguments ${CMAKE_SOURCE_DIR}/${F_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${KANVEL_WITH_RUNTIME_DIR} $<TARGET_FILE:${name}> ${arguments})
  set(home ${KANVEL_TEST_HOME_ROOT}/${name})
  file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS fuzz
    ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache")
endfunction()
