// voxalune: the application.
#include "main/startup.h"

int main() { voxalune::app::run(); }
