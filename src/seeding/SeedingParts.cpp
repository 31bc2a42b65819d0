#include "seeding/SeedingParts.h"

#include "seeding/CarriedPictures.h"

const std::string SeedingParts::catalog = "ZevuvezAdeVI";

SeedingParts::SeedingParts()
{
    loadCarriedPictures(Scaffolding, ScaffoldingGray, ScaffoldingBmp);
}

SeedingParts::SeedingParts(const SettingsValues &settings) : SeedingParts()
{
    useSettings(settings);
}

void SeedingParts::useSettings(const SettingsValues &settings)
{
    const std::shared_ptr<const ConnectionTerms> terms = settings.connectionTerms(catalog);
    for (DbComponent *component : components())
        component->setConnectionTerms(terms);
}

void SeedingParts::setCommandTimeout(int seconds)
{
    for (DbComponent *component : components())
        component->setCommandTimeout(seconds);
}

void SeedingParts::setStopToken(std::stop_token stop)
{
    for (DbComponent *component : components())
        component->setStopToken(stop);
}

void SeedingParts::connect()
{
    ADOQuery2.connection();
}
