#include <gtest/gtest.h>

#include <QCoreApplication>

// A core application gives the Qt pieces under test their event loop and dispatcher.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
