"""What the tests of examples/fmu/ share: their options, the skip, and a check that fails with its
text.

    TEST.py --fmu quorlen_pmsm.fmu --examples DIR --work DIR [--skip-because TEXT]
Exit status 0 passed, 1 failed, 77 skipped.
"""
import argparse
import os
import sys

SKIPPED = 77


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def arguments(*more_options):
    """The options (and `more_options`, each required), with the folder examples/fmu put first on
    the import path; exits with the skip status if the test is to be skipped."""
    parser = argparse.ArgumentParser()
    for option in more_options:
        parser.add_argument(option, required=True)
    parser.add_argument("--fmu", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--skip-because")
    args = parser.parse_args()
    if args.skip_because:
        print("skipped: " + args.skip_because)
        sys.exit(SKIPPED)
    sys.dont_write_bytecode = True
    args.folder = os.path.join(args.examples, "fmu")
    sys.path.insert(0, args.folder)
    os.makedirs(args.work, exist_ok=True)
    return args
