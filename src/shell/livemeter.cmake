# The live-meter store stands alone so that the tracking pipeline can write it without the shell.
kanvel_library(kanvel_shell_livemeter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PanelLiveMeterStore.cpp
  PUBLIC_LIBS kanvel_tracking_records)
