// Program entry: everything happens in app::run.
#include "app/run.hpp"

int main(int argc, char** argv) { return telmoro::app::run(argc, argv); }
