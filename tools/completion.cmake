# Writes OUT, the bash completion of COMMAND, as the command prints it.
execute_process(COMMAND "${COMMAND}" --bash-completion OUTPUT_FILE "${OUT}"
                COMMAND_ERROR_IS_FATAL ANY)
