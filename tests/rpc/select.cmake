# Tests of transport selection and error texts.
