add_library(pingarnya_net STATIC
  AntiFreeze.cpp
  NetComponent.cpp
  NetExceptions.cpp
  SocketHandle.cpp
  SocketOs.cpp
  SocketStack.cpp
)
# The operating system's side: one file per platform, the same operations in each.
if(WIN32)
  target_sources(pingarnya_net PRIVATE SocketOs_win.cpp Ticks_win.cpp)
  target_link_libraries(pingarnya_net PRIVATE ws2_32)
else()
  target_sources(pingarnya_net PRIVATE SocketOs_posix.cpp Ticks_posix.cpp)
endif()
target_link_libraries(pingarnya_net PUBLIC pingarnya_rtl)
