# cmake -DFROM=<resources> -DTO=<bin>/resources -P CopyResources.cmake
# Copies the folders the app reads; files already there with the same time stamp are skipped.
file(COPY ${FROM}/brand ${FROM}/characters ${FROM}/sounds ${FROM}/images DESTINATION ${TO})
