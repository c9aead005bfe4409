# The thin Qt layer: timers, the modal boxes and the guard, the session's end, the regional
# settings read through QLocale.
add_library(pingarnya_gui STATIC
  Dialogs.cpp
  RegionalQt.cpp
  SessionEnd.cpp
  Timer.cpp
)
target_link_libraries(pingarnya_gui PUBLIC pingarnya_rtl Qt6::Widgets)
