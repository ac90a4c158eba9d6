# libyuv, Debian's libyuv-dev: the pixel conversions of the frame paths, in the vector code it picks
# for the processor at run time.
if(NOT TARGET kanvel::yuv)
  find_path(KANVEL_YUV_INCLUDE_DIR libyuv.h)
  find_library(KANVEL_YUV_LIBRARY yuv)
  if(NOT KANVEL_YUV_INCLUDE_DIR OR NOT KANVEL_YUV_LIBRARY)
    message(FATAL_ERROR "libyuv is missing: run scripts/setup (it installs libyuv-dev)")
  endif()
  add_library(kanvel::yuv UNKNOWN IMPORTED GLOBAL)
  set_target_properties(kanvel::yuv PROPERTIES IMPORTED_LOCATION ${KANVEL_YUV_LIBRARY}
                                               INTERFACE_INCLUDE_DIRECTORIES ${KANVEL_YUV_INCLUDE_DIR})
endif()
