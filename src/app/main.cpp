#include "app/hauptfunktion.hpp"

int main(int argc, char** argv) { return zuq::app::hauptfunktion(argc, argv); }
