# OCR commands in the real window on the offscreen platform.
add_executable(bench_window_ocr ${CMAKE_CURRENT_LIST_DIR}/bench_window_ocr.cpp)
target_link_libraries(bench_window_ocr PRIVATE qm_app benchmark::benchmark)
target_include_directories(bench_window_ocr PRIVATE ${CMAKE_SOURCE_DIR})
