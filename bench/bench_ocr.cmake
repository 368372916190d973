# Glyph preparation, recognition's forward pass and the letter file.
add_executable(bench_ocr ${CMAKE_CURRENT_LIST_DIR}/bench_ocr.cpp)
target_link_libraries(bench_ocr PRIVATE qm_engine benchmark::benchmark)
target_include_directories(bench_ocr PRIVATE ${CMAKE_SOURCE_DIR})
