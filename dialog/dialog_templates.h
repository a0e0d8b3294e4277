// Hands the module's dialog templates to the window layer.
#pragma once

namespace iw {

// Gives the window layer the tables of the main, About and Info dialogs (a
// backend without the resource script builds its windows from them). Every
// dialog of the module calls it when it is made; repeating it is harmless.
void InstallDialogTemplates();

}  // namespace iw
