#pragma once
// The pictures of the installation, each under the file name it is saved as.

#include <QImage>
#include <QString>

#include <utility>
#include <vector>

using PictureList = std::vector<std::pair<QString, QImage>>;

// Rows, switches, segment halves, small buttons, tab icons and group icons: the pictures the
// lists and the toolbar load by name.
void DrawListPictures(PictureList& pictures);

// Backgrounds, button faces, overlays and the program's icon: the window's own pictures.
void DrawWindowPictures(PictureList& pictures);

// The program's emblem: a shield with a keyhole on a blue rounded tile.
QImage EmblemTile(int size);
