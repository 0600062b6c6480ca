Broken
=
