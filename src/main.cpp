/*
 * Hands the arguments to app::runMain and exits with its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
    return app::runMain(argc, argv);
}
