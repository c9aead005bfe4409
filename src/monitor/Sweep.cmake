# The sweep: its logic (no Qt in it) and the window's adapter over the parts.
target_sources(pingarnya_monitor PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Sweep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SweepForm.cpp
)
