/* Sorts pseudo-random tables: signed words with a recursive quicksort and
   halfwords with an insertion sort. Valid C and C++: the tests build it for
   the IOP and compile it into the host test as well. */

#define SORT_COUNT 300

static int sort_values[SORT_COUNT];
static unsigned short sort_halves[SORT_COUNT];

static unsigned sort_next(unsigned *state) {
    *state = *state * 1103515245u + 12345u;
    return *state >> 8;
}

static void sort_quick(int *v, int lo, int hi) {
    while (lo < hi) {
        int pivot = v[(lo + hi) / 2];
        int i = lo;
        int j = hi;
        while (i <= j) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            if (i <= j) {
                int t = v[i];
                v[i] = v[j];
                v[j] = t;
                i++;
                j--;
            }
        }
        /* Recurse into the smaller half, loop on the larger one. */
        if (j - lo < hi - i) {
            sort_quick(v, lo, j);
            lo = i;
        } else {
            sort_quick(v, i, hi);
            hi = j;
        }
    }
}

static void sort_insertion(unsigned short *v, int n) {
    for (int i = 1; i < n; i++) {
        unsigned short key = v[i];
        int j = i - 1;
        while (j >= 0 && v[j] > key) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = key;
    }
}

unsigned run(unsigned *out) {
    unsigned state = 20261219u;
    for (int i = 0; i < SORT_COUNT; i++) {
        sort_values[i] = (int)(sort_next(&state) % 20001u) - 10000;
        sort_halves[i] = (unsigned short)sort_next(&state);
    }
    sort_quick(sort_values, 0, SORT_COUNT - 1);
    sort_insertion(sort_halves, SORT_COUNT);
    unsigned mix = 0;
    for (int i = 0; i < SORT_COUNT; i++) {
        out[i] = (unsigned)sort_values[i];
        out[SORT_COUNT + i] = sort_halves[i];
        mix = mix * 31u + (unsigned)sort_values[i] + sort_halves[i];
    }
    return mix;
}
