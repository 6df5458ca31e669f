# Sourced by the bench scripts that link a program of their own against the
# build in $here/build: the static libraries of src/, one per folder, each
# before the ones it links, in $libraries.
libraries=""
for layer in driver engine search merge sources indexfile indexing vocabulary config support; do
    libraries="$libraries $here/build/libfyndo_$layer.a"
done
