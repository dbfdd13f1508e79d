"""The command line the example tests share: --fmu FILE --examples DIR --work DIR [--skip-because TEXT].
A test that is to skip exits 77 here; otherwise the examples' folder is on the import path."""
import argparse
import os
import sys

SKIPPED = 77


def parse():
    """The arguments and examples/fmu, the folder of the examples."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--fmu", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--skip-because")
    args = parser.parse_args()
    if args.skip_because:
        print("skipped: " + args.skip_because)
        sys.exit(SKIPPED)
    sys.dont_write_bytecode = True
    folder = os.path.join(args.examples, "fmu")
    sys.path.insert(0, folder)
    os.makedirs(args.work, exist_ok=True)
    return args, folder
