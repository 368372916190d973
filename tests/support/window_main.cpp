#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Window tests run offscreen unless told otherwise (test discovery runs them bare too).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
