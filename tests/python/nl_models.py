"""Small .nl models, written with ';' for the line ends."""

import tempfile

import tarsel


def nl_text(n, m, segments):
    return f"g3 1 1 0;{n} {m} 1;{'0;' * 8}{segments};".replace(";", "\n")


def nl_model(n, m, segments):
    with tempfile.NamedTemporaryFile("w", suffix=".nl") as file:
        file.write(nl_text(n, m, segments))
        file.flush()
        return tarsel.read_nl(file.name)


def hs71_model():
    return nl_model(
        4,
        2,
        "C0;o2;o2;o2;v0;v1;v2;v3;"
        "C1;o54;4;o82;v0;o82;v1;o82;v2;o82;v3;"
        "O0 0;o2;o2;v0;v3;o54;3;v0;v1;v2;G0 1;2 1;"
        "x4;0 1;1 5;2 5;3 1;r;2 25;4 40;b;0 1 5;0 1 5;0 1 5;0 1 5",
    )
