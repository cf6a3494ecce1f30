"""What the raw-processing judges share: the faults they collect and the verdict they print."""

FAULTS = []


def fault(text):
    FAULTS.append(text)


def verdict(most=20):
    """Prints the first faults, or "all judged" when there are none; the exit status to give."""
    for text in FAULTS[:most]:
        print(text)
    if FAULTS:
        return 1
    print("all judged")
    return 0
