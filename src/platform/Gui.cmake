add_library(pingarnya_gui INTERFACE)
target_link_libraries(pingarnya_gui INTERFACE pingarnya_rtl Qt6::Widgets)
