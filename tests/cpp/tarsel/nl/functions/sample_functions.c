/* A function library for the tests. It states the binary interface for itself, so that a slip in
 * the reader's own declarations shows. */

#include <stddef.h>
#include <string.h>

/* The caller fills this in, so the order and types of the fields must match its own declaration. */
typedef struct Arguments {
  int n, nr;
  /* An entry of 0 or more indexes ra. A negative one stands for sa[-at - 1], so -1 is sa[0] and -2
     is sa[1]. */
  int* at;
  double* ra;
  const char** sa;
  /* Each can be null, and a function must test it before writing. */
  double *derivs, *hes;
  char* dig;
  void* funcinfo;
  void** exports;
  void *f, *tva;
  char* message;
} Arguments;

typedef double (*Function)(Arguments*);
typedef void (*AddFunction)(const char*, Function, int type, int nargs, void* info, void** exports);
typedef void (*AddCleanUp)(void** exports, void (*)(void*), void* data);
typedef void (*AddSeedSetter)(void** exports, void (*)(void*, unsigned long), void* data);

/* Positions in the exports table. A wrong one would call another entry as if it had the expected
   type. */
enum { kAddFunction = 1, kAtExit = 11, kAtReset = 12, kAddSeedSetter = 57 };
enum { kTakesStrings = 1, kMessageLength = 1024 };

static double seed;
static void** first_exports;

/* a·b²·c³ of the three numeric arguments. */
static double monomial(Arguments* call) {
  /* ra holds the numbers alone, so strings between the arguments do not shift these indices. */
  const double a = call->ra[0], b = call->ra[1], c = call->ra[2];
  if (call->derivs) {
    call->derivs[0] = b * b * c * c * c;
    call->derivs[1] = 2 * a * b * c * c * c;
    call->derivs[2] = 3 * a * b * b * c * c;
  }
  if (call->hes) {
    /* hes holds the upper triangle column by column: aa, ab, bb, ac, bc, cc. The product is linear
       in a, so its aa derivative is zero and hes[0] is not written. */
    call->hes[1] = 2 * b * c * c * c;
    call->hes[2] = 2 * a * c * c * c;
    call->hes[3] = 3 * b * b * c * c;
    call->hes[4] = 6 * a * b * c * c;
    call->hes[5] = 6 * a * b * b * c;
  }
  return a * b * b * c * c * c;
}

/* One decimal digit for each argument: a number itself, or the length of a string. */
static double digits(Arguments* call) {
  double result = 0;
  for (int i = 0; i < call->n; ++i) {
    const int at = call->at[i];
    /* For 2, a string of length 3, 4 and a string of length 0 the result grows as 2, 23, 234,
       2340. */
    result = 10 * result + (at >= 0 ? call->ra[at] : (double)strlen(call->sa[-at - 1]));
  }
  return result;
}

static double stored(Arguments* call) { return *(double*)call->funcinfo; }

static double has_first_exports(Arguments* call) { return call->exports == first_exports; }

/* Returns 1 in all cases, so the message alone tells of a failure. It is written into the caller's
   buffer for 0, replaced by another pointer for 1, and filled to the last byte without a
   terminator for 2. */
static double complain(Arguments* call) {
  /* Static, since the caller reads it after the return. */
  static char own_message[] = "bad \xFF";
  if (call->ra[0] == 0) strcpy(call->message, "no luck");
  if (call->ra[0] == 1) call->message = own_message;
  if (call->ra[0] == 2) memset(call->message, 'x', kMessageLength);
  return 1;
}

static void set_seed(void* target, unsigned long value) { *(double*)target = (double)value; }

static void spoil_seed(void* target) { *(double*)target = -1; }

__attribute__((visibility("default"))) void funcadd_ASL(void** exports) {
  AddFunction add;
  AddCleanUp at_exit, at_reset;
  AddSeedSetter add_seed_setter;
  /* Copies the bytes, as ISO C defines no conversion from void* to a function pointer. */
  memcpy(&add, &exports[kAddFunction], sizeof add);
  memcpy(&at_exit, &exports[kAtExit], sizeof at_exit);
  memcpy(&at_reset, &exports[kAtReset], sizeof at_reset);
  memcpy(&add_seed_setter, &exports[kAddSeedSetter], sizeof add_seed_setter);

  /* Later registrations leave the first table in place, for has_first_exports to compare with. */
  if (first_exports == NULL) first_exports = exports;
  add_seed_setter(exports, set_seed, &seed);
  /* Either callback sets seed to -1, so a run of it shows in the next call of the function seed. */
  at_exit(exports, spoil_seed, &seed);
  at_reset(exports, spoil_seed, &seed);
  /* A negative count -k asks for at least k - 1 arguments: -4 for three or more, -1 for any
     number. The counts 0 and 1 are exact. */
  add("monomial", monomial, kTakesStrings, -4, NULL, exports);
  add("digits", digits, kTakesStrings, -1, NULL, exports);
  add("seed", stored, 0, 0, &seed, exports);
  add("has_first_exports", has_first_exports, 0, 0, NULL, exports);
  add("complain", complain, 0, 1, NULL, exports);
}
