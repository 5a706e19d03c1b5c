// Linked into the targets that draw: no leak checks in them, neither after an
// input nor at exit. The engine's memory is its own pool, out of the leak
// checker's sight (the targets check the pool themselves), so all it would
// look at are the GL driver's allocations: a check costs a hundred inputs, and
// the one at exit can crash on the driver's threads as they stop.
extern "C" int __lsan_is_turned_off(void)
{
    return 1;
}
