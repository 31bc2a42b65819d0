#pragma once

class PictureHolder;

// Loads the three pictures the program carries (seeding/CarriedFiles.h) into
// their holders and checks them; throws when one is missing or broken.
void loadCarriedPictures(PictureHolder &scaffolding, PictureHolder &scaffoldingGray,
                         PictureHolder &scaffoldingBmp);
