// voxalune: the application.
#include "lib/startup.h"

int main() { voxalune::app::run(); }
