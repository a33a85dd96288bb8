// Between the core's picture value and Qt's images.
#pragma once

#include <QImage>

#include "app/image.h"

QImage ToQImage(const media::Image& img);
media::Image FromQImage(const QImage& img);
