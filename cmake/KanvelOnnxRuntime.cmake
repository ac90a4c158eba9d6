# ONNX Runtime comes from scripts/setup-onnxruntime: the API headers of Debian's libonnxruntime-dev and
# the CPU runtime library of the npm package onnxruntime-node, both unpacked under build-deps/.
set(KANVEL_ONNXRUNTIME_ROOT ${CMAKE_SOURCE_DIR}/build-deps/onnxruntime CACHE PATH "Unpacked ONNX Runtime (include/, lib/)")
find_path(KANVEL_ONNXRUNTIME_INCLUDE_DIR onnxruntime_cxx_api.h PATHS ${KANVEL_ONNXRUNTIME_ROOT}/include NO_DEFAULT_PATH)
find_library(KANVEL_ONNXRUNTIME_LIBRARY NAMES onnxruntime PATHS ${KANVEL_ONNXRUNTIME_ROOT}/lib NO_DEFAULT_PATH)
if(NOT KANVEL_ONNXRUNTIME_INCLUDE_DIR OR NOT KANVEL_ONNXRUNTIME_LIBRARY)
  message(FATAL_ERROR "ONNX Runtime is missing under ${KANVEL_ONNXRUNTIME_ROOT}: run scripts/setup")
endif()
get_filename_component(KANVEL_ONNXRUNTIME_LIBRARY_DIR ${KANVEL_ONNXRUNTIME_LIBRARY} DIRECTORY)
if(NOT TARGET kanvel::onnxruntime)
  add_library(kanvel::onnxruntime INTERFACE IMPORTED GLOBAL)
  # The headers are another project's: keep their warnings out of ours.
  target_include_directories(kanvel::onnxruntime SYSTEM INTERFACE ${KANVEL_ONNXRUNTIME_INCLUDE_DIR})
  target_link_options(kanvel::onnxruntime INTERFACE
    -L${KANVEL_ONNXRUNTIME_LIBRARY_DIR} -Wl,-rpath,${KANVEL_ONNXRUNTIME_LIBRARY_DIR})
  target_link_libraries(kanvel::onnxruntime INTERFACE onnxruntime)
endif()
