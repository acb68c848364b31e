#include "mainwindow/CBMainMenuBar.h"
