add_library(pingarnya_rtl STATIC
  Exception.cpp
)
target_include_directories(pingarnya_rtl PUBLIC ${PROJECT_SOURCE_DIR}/src)
