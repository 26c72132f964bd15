// Connects the maker API services to the code that asks for them without
// depending on them: installed-product detection (related product ids) and the
// local configuration load (product series post).
#pragma once

// Installs both providers; the program calls it once at start-up, before the
// configuration is loaded.
void InstallMakerApiHooks();
