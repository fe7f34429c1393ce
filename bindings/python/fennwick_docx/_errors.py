"""The exception every failing library call raises."""


class DocxError(Exception):
    """A call into the library failed.

    ``str(error)`` (and ``error.message``) is the library's own message,
    for example ``"not a valid ZIP/DOCX archive"``.
    """

    def __init__(self, message: str) -> None:
        super().__init__(message)
        self.message = message
