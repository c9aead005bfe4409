# The run-time library: exceptions, I/O error texts, text files, the local clock, regional
# settings and NowText, the program's folder. No Qt.
add_library(pingarnya_rtl STATIC
  Clock.cpp
  Exception.cpp
  IoError.cpp
  ProgramFolder.cpp
  Regional.cpp
  Text.cpp
  TextFile.cpp
)
target_include_directories(pingarnya_rtl PUBLIC ${PROJECT_SOURCE_DIR}/src)
