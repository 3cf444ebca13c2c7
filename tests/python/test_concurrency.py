"""Threads, nesting, fork and interpreter exit. Whatever could hang or crash runs in a process of
its own."""

import pytest
from workloads import run_alone


def test_eight_threads_get_the_serial_results():
    run_alone("""
        from concurrent.futures import ThreadPoolExecutor
        with ThreadPoolExecutor(8) as pool:
            results = [pool.submit(all_results) for _ in range(8)]
        expected = all_results()
        assert all(result.result() == expected for result in results)
    """)


def test_every_job_may_run_inside_the_callbacks_of_a_batch():
    run_alone("""
        inner = []
        def problem():
            callbacks = HS71.callbacks()
            def intermediate(iter_count, **_):
                if iter_count == 1:
                    inner.append(all_results())
            callbacks.intermediate = intermediate
            return HS71.problem(callbacks)
        outer = tarsel.solve_problem_batch([problem() for _ in range(3)], [HS71.x0] * 3)
        assert inner == [all_results()] * 3
        assert all(np.array_equal(x, HS71.solve()[0]) for x, _ in outer)
    """)


def test_endless_nesting_is_a_recursion_error_and_no_stack_overflow():
    output = run_alone("""
        def nest(**_):
            try:
                tarsel.solve_problem_batch([problem], [HS71.x0])
            except RecursionError:
                print("stopped")
            return False
        callbacks = HS71.callbacks()
        callbacks.intermediate = nest
        problem = HS71.problem(callbacks)
        sys.setrecursionlimit(100_000)
        nest()
    """)
    assert output == "stopped"


def test_a_child_forked_after_parallel_solves_gets_the_same_results():
    run_alone("""
        import signal
        expected = all_results()
        if os.fork() == 0:
            signal.alarm(200)
            sys.exit(all_results() != expected)
        assert os.wait()[1] == 0
        assert all_results() == expected
    """)


def test_a_batch_may_run_while_the_interpreter_exits():
    output = run_alone("""
        import functools, time
        class Slow:
            objective = staticmethod(lambda x, sleep=time.sleep: sleep(0.005) or x @ x)
            gradient = staticmethod(lambda x: 2 * x)
        class Last:
            batch = functools.partial(
                tarsel.solve_problem_batch, [tarsel.Problem(1, 0, Slow)] * 4, [[1]] * 4
            )
            def __del__(self, write=os.write):
                write(1, b"%a" % [info["status"] for _, info in self.batch()])
        Last.batch()
        sys.last = Last()
    """)
    assert output == "[0, 0, 0, 0]"


@pytest.mark.parametrize(
    "work",
    [
        "HS71.solve()",
        "callback_batch()",
        "tarsel.solve_nlp_batch([hs71_model()] * 5000)",
        "JOBS['parallel factorization']()",
        "solve_with(gradient=lambda x: (time.sleep(0.01) or 1 for _ in x))",
        "solve_with(objective=lambda x: SlowNumber())",
        "tarsel.Problem(0, 0, SlowToDie())",
    ],
)
def test_the_interpreter_may_exit_while_daemon_threads_work(work):
    run_alone(f"""
        import ctypes, threading, time
        class SlowNumber:
            def __float__(self):
                return time.sleep(0.01) or 1.0
        class SlowToDie:
            def __del__(self, sleep=time.sleep):
                sleep(0.05)
        def solve_with(**methods):
            callbacks = HS71.callbacks()
            vars(callbacks).update(methods)
            HS71.solve(callbacks)
        def work():
            while True:
                {work}
        # The threads get time to run in both stages of the exit: the interpreter's, and the C
        # library's, where this handler runs after those that the solves register.
        sys.last = SlowToDie()
        libc = ctypes.CDLL(None)
        libc.__cxa_atexit(libc.usleep, ctypes.c_void_p(50_000), None)
        for _ in range(2):
            threading.Thread(target=work, daemon=True).start()
        time.sleep(0.1)
    """)
