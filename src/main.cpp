/*
 * Passes argc and argv to app_main; its result becomes the exit status.
 */
#include "entry/command.hpp"

int main(int argc, char** argv) { return corvanite::entry::app_main(argc, argv); }
