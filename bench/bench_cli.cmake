# quillmark-cli: one training through the tool beside the same Learn called directly, and a
# sweep of 16 such trainings on several cores.
add_executable(bench_cli ${CMAKE_CURRENT_LIST_DIR}/bench_cli.cpp)
target_link_libraries(bench_cli PRIVATE qm_engine benchmark::benchmark)
target_include_directories(bench_cli PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(bench_cli PRIVATE QM_CLI_PATH="$<TARGET_FILE:quillmark-cli>"
                                             QM_LETTERS="${PROJECT_SOURCE_DIR}/ocr-files/alphabet-1.ocr")
add_dependencies(bench_cli quillmark-cli)
