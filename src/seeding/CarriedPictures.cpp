#include "seeding/CarriedPictures.h"

#include "seeding/PictureHolder.h"

void loadCarriedPictures(PictureHolder &scaffolding, PictureHolder &scaffoldingGray,
                         PictureHolder &scaffoldingBmp)
{
    scaffolding.loadFromResource(QStringLiteral(":/pictures/Scaffolding.jpg"),
                                 PictureHolder::Kind::Jpeg);
    scaffoldingGray.loadFromResource(QStringLiteral(":/pictures/ScaffoldingGray.jpg"),
                                     PictureHolder::Kind::Jpeg);
    scaffoldingBmp.loadFromResource(QStringLiteral(":/pictures/ScaffoldingBmp.bmp"),
                                    PictureHolder::Kind::Bitmap);
}
