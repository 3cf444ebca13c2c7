/* A shared library that lacks the registration entry. */

int unrelated(void) { return 0; }
