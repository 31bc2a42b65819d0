/*
 * Fills the three holders in turn, each with the format its file must have; a throw leaves the
 * earlier holders filled and the later ones untouched.
 */
#include "seeding/CarriedPictures.h"

#include "seeding/CarriedFiles.h"
#include "seeding/PictureHolder.h"

void loadCarriedPictures(PictureHolder &scaffolding, PictureHolder &scaffoldingGray,
                         PictureHolder &scaffoldingBmp)
{
    scaffolding.loadCarried(CarriedNames::scaffolding, PictureHolder::Kind::Jpeg);
    scaffoldingGray.loadCarried(CarriedNames::scaffoldingGray, PictureHolder::Kind::Jpeg);
    scaffoldingBmp.loadCarried(CarriedNames::scaffoldingBmp, PictureHolder::Kind::Bitmap);
}
