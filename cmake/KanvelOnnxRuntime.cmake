# ONNX Runtime comes from scripts/setup-onnxruntime: the API headers of Debian's libonnxruntime-dev and
# the CPU runtime library of the npm package onnxruntime-node, both unpacked under build-deps/.
#
# Nothing links the runtime. platform/onnxruntime opens it at run time from the application's library
# folder, after the check every library we load passes: a linked library would be found through a
# RUNPATH by the loader before any of our code runs, and that path would name the build tree.
set(KANVEL_ONNXRUNTIME_ROOT ${CMAKE_SOURCE_DIR}/build-deps/onnxruntime CACHE PATH "Unpacked ONNX Runtime (include/, lib/)")
find_path(KANVEL_ONNXRUNTIME_INCLUDE_DIR onnxruntime_cxx_api.h PATHS ${KANVEL_ONNXRUNTIME_ROOT}/include NO_DEFAULT_PATH)
find_file(KANVEL_ONNXRUNTIME_LIBRARY libonnxruntime.so.1 PATHS ${KANVEL_ONNXRUNTIME_ROOT}/lib NO_DEFAULT_PATH)
if(NOT KANVEL_ONNXRUNTIME_INCLUDE_DIR OR NOT KANVEL_ONNXRUNTIME_LIBRARY)
  message(FATAL_ERROR "ONNX Runtime is missing under ${KANVEL_ONNXRUNTIME_ROOT}: run scripts/setup")
endif()
if(NOT TARGET kanvel::onnxruntime)
  add_library(kanvel::onnxruntime INTERFACE IMPORTED GLOBAL)
  # The headers are another project's: keep their warnings out of ours.
  target_include_directories(kanvel::onnxruntime SYSTEM INTERFACE ${KANVEL_ONNXRUNTIME_INCLUDE_DIR})
  # The C++ interface then waits for Ort::InitApi instead of calling into a linked runtime.
  target_compile_definitions(kanvel::onnxruntime INTERFACE ORT_API_MANUAL_INIT)
endif()
