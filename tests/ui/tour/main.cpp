// Takes the demo programs through the tour; see Tour.h for the protocol.
// Usage: zephra_tour [wire log file]
#include "Tour.h"

int main(int argc, char** argv) {
    Tour tour(argc > 1 ? argv[1] : "");
    programmerTour(tour);
    return tour.failed() ? 1 : 0;
}
