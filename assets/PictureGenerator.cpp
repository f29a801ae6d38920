// Draws every interface picture of the installation into the folder given on the command
// line, each in the format its file name names.

#include "Canvas.h"
#include "Pictures.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = arguments.at(1);
    try {
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot create " + folder.toStdString());
        PictureList pictures;
        DrawListPictures(pictures);
        DrawWindowPictures(pictures);
        for (const auto& [name, picture] : pictures)
            Save(picture, folder, name);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "picture generator: %s\n", error.what());
        return 1;
    }
    return 0;
}
